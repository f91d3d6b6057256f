<?xml version="1.0" encoding="UTF-8"?>
<!-- The built-in printout look: turns the printout model into painter markup.
     No white space may reach the output between commands: a text node there is
     an unknown command to the painter. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:func="http://exslt.org/functions"
    xmlns:vm="https://velmoranth.org/markup-stylesheet"
    extension-element-prefixes="func"
    exclude-result-prefixes="vm">

  <xsl:output method="xml" encoding="UTF-8" indent="no"/>
  <xsl:strip-space elements="*"/>

  <xsl:variable name="language" select="/model/@layout-language"/>

  <!-- The text of the layout language: English (UK) or Swedish. -->
  <func:function name="vm:langstr">
    <xsl:param name="text-en-uk"/>
    <xsl:param name="text-sv"/>
    <xsl:choose>
      <xsl:when test="$language = 'en-uk'"><func:result select="$text-en-uk"/></xsl:when>
      <xsl:when test="$language = 'sv'"><func:result select="$text-sv"/></xsl:when>
      <xsl:otherwise><func:result select="''"/></xsl:otherwise>
    </xsl:choose>
  </func:function>

  <xsl:variable name="placements"
      select="'|align left|align right|centered|float left|float right|'"/>

  <xsl:template match="/">
    <markup>
      <metadata>
        <title>
          <xsl:choose>
            <xsl:when test="/model/identifier"><xsl:value-of select="/model/identifier"/></xsl:when>
            <xsl:when test="/model/report-type"><xsl:value-of select="/model/report-type"/></xsl:when>
            <xsl:otherwise>Velmoranth report</xsl:otherwise>
          </xsl:choose>
        </title>
      </metadata>
      <commands>
        <xsl:apply-templates select="/model"/>
      </commands>
    </markup>
  </xsl:template>

  <xsl:template match="model">
    <load-font-file source="bundled" file-name="LiberationSans-Bold.ttf"/>
    <load-font-file source="bundled" file-name="LiberationSerif-Bold.ttf"/>
    <load-font-file source="bundled" file-name="LiberationSerif-Regular.ttf"/>
    <load-image-file id="checkbox off" source="resources" file-name="checkbox_off.svg" type="image/svg+xml"/>
    <load-image-file id="checkbox on" source="resources" file-name="checkbox_on.svg" type="image/svg+xml"/>
    <define-font id="block header" family="Liberation Sans" size="12" weight="700"/>
    <define-font id="document header" family="Liberation Sans" size="22" weight="700"/>
    <define-font id="footer" family="Liberation Serif" size="9"/>
    <define-font id="large header" family="Liberation Sans" size="18" weight="700"/>
    <define-font id="regular text" family="Liberation Serif" size="11"/>
    <define-font id="row header" family="Liberation Serif" size="11" weight="700"/>
    <define-font id="view header" family="Liberation Sans" size="18" weight="700"/>
    <xsl:call-template name="on-every-page"/>
    <xsl:apply-templates select="simple-data/logo">
      <xsl:with-param name="page" select="'text'"/>
    </xsl:apply-templates>
    <xsl:call-template name="heading"/>
    <xsl:apply-templates select="text-sheet"/>
    <xsl:apply-templates select="legend"/>
    <xsl:apply-templates select="marks-and-closeups"/>
    <xsl:apply-templates select="view-page"/>
  </xsl:template>

  <!-- Footer and page margins -->

  <xsl:template name="on-every-page">
    <xsl:variable name="numbers" select="@show-page-numbers = 'true'"/>
    <on-every-page>
      <xsl:choose>
        <xsl:when test="simple-data/footer-text or identifier or $numbers">
          <page-margins top="15mm" left="20mm" right="20mm" bottom="10mm"/>
          <box alignment="bottom left" trim-top-margin="true">
            <xsl:for-each select="simple-data/footer-text">
              <paragraph font="footer" type-alignment="centered"><xsl:value-of select="."/></paragraph>
            </xsl:for-each>
            <xsl:if test="identifier or $numbers">
              <vertical-margin size="1.5mm"/>
              <paragraph font="footer" type-alignment="centered">
                <xsl:value-of select="identifier"/>
                <xsl:if test="identifier and $numbers">
                  <xsl:text>    </xsl:text>
                </xsl:if>
                <xsl:if test="$numbers">
                  <xsl:value-of select="vm:langstr('Page', 'Sida')"/>
                  <xsl:text> </xsl:text>
                  <page-number/>
                </xsl:if>
              </paragraph>
            </xsl:if>
          </box>
          <page-margins bottom="10mm"/>
        </xsl:when>
        <xsl:otherwise>
          <page-margins top="15mm" left="20mm" right="20mm" bottom="15mm"/>
        </xsl:otherwise>
      </xsl:choose>
    </on-every-page>
  </xsl:template>

  <!-- Logo -->

  <xsl:template match="logo">
    <xsl:param name="page"/>
    <xsl:if test="not(contains($placements, concat('|', @placement, '|')))">
      <error>
        <xsl:text>Illegal logo placement: </xsl:text>
        <xsl:value-of select="@placement"/>
      </error>
    </xsl:if>
    <load-image-file id="logo" file-name="{image-file/@file-name}" source="{image-file/@source}" type="{image-file/@type}"/>
    <image image="logo" bottom-margin="24.363282pt" float-margin="24.363282pt" alignment="{@placement}">
      <xsl:choose>
        <xsl:when test="$page = 'text'">
          <xsl:attribute name="height">
            <xsl:choose>
              <xsl:when test="@height-on-text-page"><xsl:value-of select="@height-on-text-page"/></xsl:when>
              <xsl:otherwise>24.578125</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
          <xsl:if test="@width-on-text-page">
            <xsl:attribute name="width"><xsl:value-of select="@width-on-text-page"/></xsl:attribute>
          </xsl:if>
        </xsl:when>
        <xsl:otherwise>
          <xsl:attribute name="height">
            <xsl:choose>
              <xsl:when test="@height-on-view-page"><xsl:value-of select="@height-on-view-page"/></xsl:when>
              <xsl:otherwise>20.109375</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
          <xsl:if test="@width-on-view-page">
            <xsl:attribute name="width"><xsl:value-of select="@width-on-view-page"/></xsl:attribute>
          </xsl:if>
        </xsl:otherwise>
      </xsl:choose>
    </image>
  </xsl:template>

  <!-- Heading -->

  <xsl:template name="heading">
    <xsl:choose>
      <xsl:when test="identifier">
        <paragraph font="document header"><xsl:value-of select="identifier"/></paragraph>
        <xsl:if test="report-type">
          <blank-line-margin font="regular text"/>
          <paragraph font="regular text"><xsl:value-of select="report-type"/></paragraph>
        </xsl:if>
      </xsl:when>
      <xsl:when test="report-type">
        <paragraph font="document header"><xsl:value-of select="report-type"/></paragraph>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- Text sheet -->

  <xsl:template name="section-break">
    <blank-line-margin font="regular text"/>
    <blank-line-margin font="regular text"/>
    <clear-floats/>
  </xsl:template>

  <xsl:template match="text-sheet">
    <xsl:if test="basic-data/block">
      <xsl:call-template name="section-break"/>
      <xsl:apply-templates select="basic-data/block"/>
    </xsl:if>
    <xsl:for-each select="segment">
      <xsl:call-template name="section-break"/>
      <xsl:if test="header">
        <keep-with-next>
          <paragraph font="large header"><xsl:value-of select="header"/></paragraph>
          <xsl:if test="block">
            <blank-line-margin font="regular text"/>
          </xsl:if>
        </keep-with-next>
      </xsl:if>
      <xsl:apply-templates select="block"/>
      <clear-keep-with-nexts/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="block">
    <xsl:if test="preceding-sibling::block">
      <blank-line-margin font="regular text"/>
    </xsl:if>
    <xsl:if test="header">
      <keep-with-next>
        <paragraph font="block header"><xsl:value-of select="header"/></paragraph>
        <xsl:if test="row">
          <vertical-margin size="2.5mm"/>
        </xsl:if>
      </keep-with-next>
    </xsl:if>
    <xsl:if test="row">
      <table line-width="0.2mm">
        <xsl:for-each select="row">
          <row>
            <cell top-padding="2.5mm" left-padding="2.5mm" right-padding="2.5mm" bottom-padding="2.5mm">
              <text-field font="row header"><xsl:value-of select="header"/></text-field>
            </cell>
            <cell top-padding="2.5mm" left-padding="2.5mm" right-padding="2.5mm" bottom-padding="2.5mm" field-margin="2.5mm">
              <xsl:for-each select="field">
                <xsl:choose>
                  <xsl:when test="@type = 'checkbox'">
                    <xsl:if test="not(preceding-sibling::field[1][@type = 'checkbox'])">
                      <checkbox-group font="regular text" symbol-width="9" symbol-height="9">
                        <xsl:apply-templates select="." mode="checkbox-run"/>
                      </checkbox-group>
                    </xsl:if>
                  </xsl:when>
                  <xsl:otherwise>
                    <text-field font="regular text"><xsl:value-of select="."/></text-field>
                  </xsl:otherwise>
                </xsl:choose>
              </xsl:for-each>
            </cell>
          </row>
        </xsl:for-each>
      </table>
    </xsl:if>
    <clear-keep-with-nexts/>
  </xsl:template>

  <!-- One checkbox, then the rest of its run of consecutive checkboxes. -->
  <xsl:template match="field" mode="checkbox-run">
    <checkbox>
      <xsl:attribute name="symbol-image">
        <xsl:choose>
          <xsl:when test="@selected = 'true'">checkbox on</xsl:when>
          <xsl:otherwise>checkbox off</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:value-of select="."/>
    </checkbox>
    <xsl:apply-templates select="following-sibling::field[1][@type = 'checkbox']" mode="checkbox-run"/>
  </xsl:template>

  <!-- Legends -->

  <xsl:template name="legend-list">
    <multi-column-list font="regular text">
      <xsl:for-each select="remark">
        <list-item>
          <xsl:value-of select="code"/>
          <xsl:text>. </xsl:text>
          <xsl:value-of select="description"/>
        </list-item>
      </xsl:for-each>
    </multi-column-list>
  </xsl:template>

  <xsl:template match="model/legend">
    <xsl:call-template name="section-break"/>
    <keep-with-next>
      <paragraph font="large header"><xsl:value-of select="vm:langstr('Remark codes', 'Anmärkningskoder')"/></paragraph>
      <blank-line-margin font="regular text"/>
    </keep-with-next>
    <xsl:call-template name="legend-list"/>
  </xsl:template>

  <!-- Comments -->

  <xsl:template name="comments-title">
    <xsl:variable name="closeups" select="closeup[comment]"/>
    <xsl:variable name="marks" select="mark[comment or removal-comment]"/>
    <xsl:choose>
      <xsl:when test="$closeups and $marks">
        <xsl:value-of select="vm:langstr('Comments on marks and close-ups', 'Kommentarer till markeringar och närbilder')"/>
      </xsl:when>
      <xsl:when test="$closeups">
        <xsl:value-of select="vm:langstr('Comments on close-ups', 'Kommentarer till närbilder')"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="vm:langstr('Comments on marks', 'Kommentarer till markeringar')"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="comments-table">
    <xsl:param name="cut" select="false()"/>
    <table line-width="0.2mm">
      <xsl:for-each select="(closeup | mark)[comment or removal-comment]">
        <xsl:if test="not($cut) or position() = 1">
          <row>
            <cell top-padding="2.5mm" left-padding="2.5mm" right-padding="2.5mm" bottom-padding="2.5mm">
              <text-field font="regular text"><xsl:value-of select="id"/></text-field>
            </cell>
            <cell top-padding="2.5mm" left-padding="2.5mm" right-padding="2.5mm" bottom-padding="2.5mm" field-margin="2.5mm">
              <xsl:if test="not($cut)">
                <xsl:for-each select="comment | removal-comment">
                  <text-field font="regular text"><xsl:value-of select="."/></text-field>
                </xsl:for-each>
              </xsl:if>
            </cell>
          </row>
        </xsl:if>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="model/marks-and-closeups">
    <xsl:if test="@show-comments = 'true' and (closeup[comment] or mark[comment or removal-comment])">
      <xsl:call-template name="section-break"/>
      <keep-with-next>
        <paragraph font="large header"><xsl:call-template name="comments-title"/></paragraph>
        <blank-line-margin font="regular text"/>
      </keep-with-next>
      <xsl:call-template name="comments-table"/>
    </xsl:if>
  </xsl:template>

  <xsl:template match="view-page/marks-and-closeups">
    <xsl:param name="cut" select="false()"/>
    <xsl:if test="closeup[comment] or mark[comment or removal-comment]">
      <blank-line-margin font="regular text"/>
      <blank-line-margin font="regular text"/>
      <xsl:choose>
        <xsl:when test="@show-comments = 'true'">
          <keep-with-next>
            <paragraph font="regular text">
              <xsl:text>* </xsl:text>
              <xsl:call-template name="comments-title"/>
              <xsl:text>:</xsl:text>
            </paragraph>
            <vertical-margin size="2.5mm"/>
          </keep-with-next>
          <xsl:call-template name="comments-table">
            <xsl:with-param name="cut" select="$cut"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:otherwise>
          <paragraph font="regular text">
            <xsl:text>* </xsl:text>
            <xsl:choose>
              <xsl:when test="closeup[comment] and mark[comment or removal-comment]">
                <xsl:value-of select="vm:langstr('See text page for comments on marks and close-ups.', 'Se textsida för kommentarer till markeringar och närbilder.')"/>
              </xsl:when>
              <xsl:when test="closeup[comment]">
                <xsl:value-of select="vm:langstr('See text page for comments on close-ups.', 'Se textsida för kommentarer till närbilder.')"/>
              </xsl:when>
              <xsl:otherwise>
                <xsl:value-of select="vm:langstr('See text page for comments on marks.', 'Se textsida för kommentarer till markeringar.')"/>
              </xsl:otherwise>
            </xsl:choose>
          </paragraph>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:if>
  </xsl:template>

  <!-- View pages -->

  <xsl:template match="view-page">
    <page-break/>
    <xsl:apply-templates select="/model/simple-data/logo">
      <xsl:with-param name="page" select="'view'"/>
    </xsl:apply-templates>
    <xsl:choose>
      <xsl:when test="closeup">
        <paragraph font="view header">
          <xsl:if test="view/name">
            <xsl:value-of select="view/name"/>
            <xsl:text>: </xsl:text>
          </xsl:if>
          <xsl:value-of select="vm:langstr('Close-up', 'Närbild')"/>
          <xsl:text> </xsl:text>
          <xsl:value-of select="closeup/id"/>
        </paragraph>
        <xsl:if test="closeup/comment">
          <blank-line-margin font="regular text"/>
          <paragraph font="regular text"><xsl:value-of select="closeup/comment"/></paragraph>
        </xsl:if>
      </xsl:when>
      <xsl:otherwise>
        <xsl:if test="view/name">
          <paragraph font="view header"><xsl:value-of select="view/name"/></paragraph>
        </xsl:if>
        <xsl:if test="view/name and view/comment">
          <blank-line-margin font="regular text"/>
        </xsl:if>
        <xsl:if test="view/comment">
          <paragraph font="regular text"><xsl:value-of select="view/comment"/></paragraph>
        </xsl:if>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:call-template name="section-break"/>
    <xsl:for-each select="legend">
      <xsl:call-template name="legend-list"/>
      <blank-line-margin font="regular text"/>
      <blank-line-margin font="regular text"/>
    </xsl:for-each>
    <squeeze>
      <draw>
        <view-image view-image="{@view-image}"/>
      </draw>
      <reserve-room-for>
        <xsl:apply-templates select="marks-and-closeups">
          <xsl:with-param name="cut" select="true()"/>
        </xsl:apply-templates>
      </reserve-room-for>
    </squeeze>
    <xsl:apply-templates select="marks-and-closeups"/>
  </xsl:template>

</xsl:stylesheet>
